#pragma once
// One table of the names by which the map code reaches the renderer's
// graphics, stages, layers and drawing interface. Two naming schemes meet
// in the map: the one each class is built with (left) and an older one
// that scene, view and loading code still uses (right). Operations are
// matched by what they do, never by their position in a class. Where the
// right-hand name is called, it exists as a thin alias beside the real
// operation (marked "alias"); the other right-hand names exist nowhere.
//
// IGraphics (maprender/graphics.h)
//   getKind                        kind query (a scene node without graphic answers 9)
//   getTag                         getKey (alias); the "order query" of scene nodes
//   getRect                        rectangle query
//   getBoundingBox                 getBoundingBox
//   getSortKey                     getSortKey
//   collect(context, stage)        submit(stageSet, stage) (alias)
//   cloneWithVertices(vertices)    copy(a, b)
//   enumerate(enumerator)          enumerate
//   updateVisibility(ctx, matrix)  attach(space, transform) (alias)
//   draw(render)                   draw(render, stageIndex): the stage index is not passed
//   setColor(argb)                 setOverrideColour (alias)
//   clearColors                    clear of the override colours
//
// IGraphicsEnumerator (maprender/graphics.h)
//   setVertexStream(stream, g)     beginVertices
//   setIndexStream(stream, g)      beginIndices
//   beginGraphic(g)                beginPrimitives
//   visitRun(run)                  primitive(record)
//
// IDrawStage / CDrawStageSet (maprender/draw_stages.h)
//   IDrawStage::addGraphics        add (alias)
//   CDrawStageSet                  CStageSet (type alias)
//   CDrawStageSet::renderFrame     CStageSet::draw (alias)
//   ISceneCallback::nodeAdded      onObjectAdded
//
// CSceneNode (maprender/scene_node.h)
//   attach()                       activate (alias)
//   graphics node (graphics, parent, observer, animator)
//                                  (graphic, parent node, stage value, animator)
//   group node (parent, order, observer)
//                                  (parent node, stage value, word)
//
// ILayerNode, CMap, CLayer (maprender/map.h, maprender/layer.h)
//   ILayerNode::getDrawOrder       getOrder (alias)
//   ILayerNode::attachChild        addChild (alias)
//   ILayerNode::detachChild        removeChild (alias)
//   CMap::setCameraMoving          CMap::setSuppressed (alias); reaches each
//                                  layer's CLayer::setSuppressed
//   CMap::updateLayers             CMap::updateForCamera (alias)
//   CLayer::setSuppressed          CLayer::setCameraMoving (alias)
//
// IContentProvider (maprender/content_providers.h)
//   reportFinished                 finished (alias)
//   reportCannotStart              notifyOwner (alias)
//   canLoad(file)                  acceptsResource(resource)
//   load(file)                     loadResource(resource)
//
// CSpaceManager (maprender/space_manager.h)
//   onCameraChanged                ICameraCallback::onCameraUpdated (forwards)
//   onObjectAdded                  ISceneCallback::nodeAdded (forwards)
//   setSuspended                   loading pause on and off
//   setActive                      map updates on and off
//   stopLoading                    stop of its loader
//   drawFrame: updateRoots(loading) CStageSet::setLoading(loading): a full
//                                  update while loading, removed nodes go after
//
// CVXProvider (maprender/vx_provider.h)
//   buildCodeGraphics(code, box)   query of a layer code within a box
//   IVXLayerBuilder                the layer operations the provider calls
//                                  (buildGraphic, addGraphicNode: the
//                                  layer's makeGraphicNode, posted)
//   IVXLayerHost (vx_layer.h)      the provider as its layers call it
//                                  (getLayer, removeLayer, isLoading)
//
// CCommonProvider (maprender/content_providers.h)
//   buildWithTemplate(0 or 1, ..)  railway and textured line templates
//
// IRender (engine/softrender/render_interface.h)
//   beginTransformState(mode, projection, kind, view, world)
//                                  setCameraMatrices(flags, view, orthographic,
//                                  projection, world): kind 1 when orthographic, else 0
//   pushTransformState(mode, push) pushRenderState(mode, keep)
//   popTransformState              popRenderState
//   setWorld(matrix, push)         pushWorldTransform(matrix, save)
//   popWorld                       popWorldTransform
//
// Label routines (maprender/text_renderer.h, maprender/label_transforms.h)
//   CTextRenderer::packHaloLevels  haloPack
//   CTextRenderer::spreadHalo      haloSpread
//   CTextRenderer::compositeHalo   haloCompose
//   vxmath::composeTransform       composeMatrix
//   matrixToFixed                  matrixToFixed16
//   thousandthsToFixed             toFixed16
//   lineAngleDegrees               lineAngle
//   dropDeleter                    LabelTextureDeleter
//   pointInTriangle3d              pointInTriangle (the barycentric form)
//
// Labels (maprender/text_renderer.h, maprender/text_batches.h)
//   IRender::getTextRenderer       textRenderer
//   IRender::getVertexStream       currentVertexStream
//   IRender::setColorStream        setColourSource
//   IRender::getWorld, setWorld(m, true), popWorld
//                                  worldMatrix, setWorldMatrix, restoreWorldMatrix
//   IRender::drawTextureAnchored   drawImage(texture, colour, point, source, anchor)
//   IFont::measureText             measure
//   CTextureFont::setMaterial      IFont::assign
//   ITextureLetter::blitInto       drawInto
//   getVertex(stream, i)           SVertexStream::getVertex
//   LTextPath::LayoutStream, Rewind, NextGlyph
//                                  place, rewind, next
//   CTextBatch::updateVisibility   attach(space, transform): remembers the space
//   IRisingGraphics::grow          the 3D house batch's rise step

#include "maprender/content_providers.h"
#include "maprender/draw_stages.h"
#include "maprender/graphics.h"
#include "maprender/layer.h"
#include "maprender/map.h"
#include "maprender/scene_node.h"
